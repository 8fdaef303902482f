#pragma once

// What the jog wheel needs from a deck that shows an embedded video.
class JogWheelVideoHost
{
public:
    virtual ~JogWheelVideoHost() = default;

    virtual bool isVideoMode() const = 0;
    virtual bool isVideoPlaying() const = 0;
    virtual double getVideoTime() const = 0;
    virtual void scrubVideo (double deltaSeconds) = 0;
    virtual void setVideoPlaying (bool play) = 0;
};
