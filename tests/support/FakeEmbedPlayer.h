#pragma once

#include "support/LoopbackServer.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// Stands in for the video site's embed player on a loopback server:
// "/embed/<id>" is a small page that takes the player commands the real embed
// takes (playVideo, pauseVideo, seekTo, setVolume, posted as JSON text),
// starts at its "start" second, plays a 215 s clock while "playing" and, once
// its parent says "listening",
// reports {event:'infoDelivery', info:{playerState, currentTime, duration}}
// to its parent every 200 ms. Every command it receives is also sent back to
// the server ("/log"), so a test sees exactly what reached the player.
// "/spoof" is a page that posts a fake report to the top window from
// wherever it is loaded (another origin, in the tests).
class FakeEmbedPlayer
{
public:
    explicit FakeEmbedPlayer (LoopbackServer& server);

    struct Command
    {
        juce::String func, args, videoId;
        int page = 0;    // the embed request that loaded the player (1 for the first)
        int order = 0;   // the player's count of commands before this one (per page)
    };
    // Every command, in the order the players took them, page after page.
    std::vector<Command> commands() const;
    // The last command of that name, or an empty one.
    Command last (const juce::String& func) const;
    int embedRequests() const;
    // The address of each embed request, in order (path and query).
    juce::StringArray embedAddresses() const;
    // A script the player page runs besides its own (a hostile player).
    void setExtraScript (const juce::String& script);

    static constexpr double durationSeconds = 215.0;

private:
    mutable std::mutex lock;
    std::vector<Command> received;
    int embeds = 0;
    juce::StringArray addresses;
    std::string extraScript;
};
