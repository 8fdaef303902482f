#pragma once

#include <vector>

// The beat grid of a track from the tempo detector's amplitude envelope (the
// mean level per envelope point over the analysed stretch): the beat period
// measured to a small fraction of a BPM near the detected whole BPM, and the
// place within one beat where the grid's beats begin, counted from the
// envelope's first point (the track's start).
//
// Real music is seldom at a whole BPM (a live drummer, an older record, an
// edit at 123.5); a grid stepped by the whole BPM slips off the beats by a
// quarter to half a beat over a few minutes. So the period is the one whose
// fold of the envelope onto one beat is sharpest, then corrected by how far
// the beats of each part of the stretch sit from those of the whole.
class BeatGridFit
{
public:
    struct Grid
    {
        double period = 0.0;   // seconds per beat
        double phase = 0.0;    // seconds, 0 <= phase < period
    };

    // How far from the whole BPM the period is looked for.
    static constexpr double searchBpm = 0.6;
    // The fewest beats (of the whole BPM) in the analysed stretch over which
    // the period is measured; over fewer the grid keeps the whole BPM.
    static constexpr double minBeats = 8.0;
    // How far (a share of the envelope's mean level) the sharpest fold's
    // onset strength must stand above the middle candidate's for the
    // period to leave the whole BPM.
    static constexpr double clearPeak = 0.02;

    // envelope: the mean level per envelope point, pointsPerSecond of them;
    // wholeBpm: the tempo the votes chose. Without an envelope, or with no
    // tempo, the period is 60 / wholeBpm (0 for none) and the phase 0.
    // Points that are not finite (a corrupt file) count as the point before.
    // The period stays 60 / wholeBpm over fewer than minBeats beats and where
    // no tempo near it folds the envelope to a clear peak.
    static Grid fit (const std::vector<float>& envelope, double pointsPerSecond, double wholeBpm);

    // The envelope with every point that is not finite replaced by the last
    // finite one before it (0 at the start).
    static std::vector<float> finiteEnvelope (const std::vector<float>& envelope);

private:
    // Seconds within one beat of beatPeriod seconds (any fraction of an
    // envelope point) where the beats of the envelope's grid begin: the place
    // in the beat where the envelope, folded onto one beat, rises most, then
    // the attack of that rise.
    static double phaseOf (const std::vector<float>& envelope, double pointsPerSecond, double beatPeriod);

    // Envelope points folded onto one beat of `period` points (any fraction),
    // counted from point 0: bin b of int (period) bins sums the points at
    // that place within the beat.
    struct Fold
    {
        explicit Fold (double period);
        void add (const float* envelope, long long from, long long to);
        void add (const Fold& other);
        std::vector<double> means() const;   // the mean level at each place

        double period;
        std::vector<double> sum;
        std::vector<int> count;
    };

    // The means of the points [from, to) folded onto one beat.
    static std::vector<double> fold (const float* envelope, long long from, long long to, double period);

    // Onset strength at every bin of a fold: the mean level over the w bins
    // from it minus that over the w bins before it, round the beat.
    static std::vector<double> riseOf (const std::vector<double>& fold, int w);

    // The tempo among `steps` + 1 candidates evenly spread from lowBpm to
    // highBpm whose fold rises most sharply (onset strength over riseSeconds),
    // refined between its neighbours, into bpm. False (bpm untouched) when
    // that strength is not more than margin above the candidates' median.
    static bool sharpestBpm (const std::vector<float>& envelope, double pointsPerSecond,
                             double lowBpm, double highBpm, int steps, double riseSeconds,
                             double margin, double& bpm);

    // The period (envelope points) corrected by a straight-line fit of where
    // the beats of each part of the stretch sit in the fold of the whole.
    static double refinedPeriod (const std::vector<float>& envelope, double pointsPerSecond, double period);

    // The envelope averaged over groups of `factor` points.
    static std::vector<float> decimate (const std::vector<float>& envelope, int factor);
};
