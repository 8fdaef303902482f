#pragma once

#include <cstdint>

// What a controller action is bound to: a note, a control change or the
// pitch wheel, on one MIDI channel (1-16) or on any channel (below 1).
enum MidiBindingType : int
{
    midiBindingNone = 0,
    midiBindingNote = 1,
    midiBindingCc = 2,
    midiBindingPitchBend = 3
};

struct MidiBinding
{
    int type = midiBindingNone;
    int channel = 0;     // 1..16, below 1 = any channel
    int number = -1;     // note or controller number; 0 for pitch bend; -1 unbound

    bool operator== (const MidiBinding& other) const noexcept
    {
        return type == other.type && channel == other.channel && number == other.number;
    }
    bool operator!= (const MidiBinding& other) const noexcept { return ! operator== (other); }

    static MidiBinding unbound() noexcept { return {}; }

    // One 64-bit word, so that the MIDI input thread always reads a binding
    // whole while the message thread may be replacing it.
    uint64_t pack() const noexcept
    {
        return (uint64_t) (uint32_t) type << 48
             | (uint64_t) (uint16_t) (int16_t) channel << 32
             | (uint64_t) (uint32_t) number;
    }

    static MidiBinding unpack (uint64_t word) noexcept
    {
        MidiBinding b;
        b.type = (int) (uint16_t) (word >> 48);
        b.channel = (int) (int16_t) (uint16_t) (word >> 32);
        b.number = (int) (int32_t) (uint32_t) word;
        return b;
    }
};
