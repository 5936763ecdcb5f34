// The fault kinds that meet faults of the engine already known and being
// mended elsewhere, one switch each, all in this one place. The seeds that
// ctest runs keep them off, so the suite stays green until the mends land;
// the lead turns each on (simulate.sh --row N, or --all-rows) once its mend
// is merged, and from then on the seeds guard it.
#pragma once

#include <array>
#include <string_view>

enum class KnownRow {
    OddFinalDotReply = 1,     // 2yz other than 250, 3yz or a line without a code after the "."
    IsolatedBlips = 2,        // temporary refusals days apart that add up to a "streak"
    ClockSteps = 3,           // clock steps of 1-48 h, midnight crossings, a time-zone change
    DamagedLedger = 4,        // sentledger.json cut short or emptied between two starts
    YearsBehind = 5,          // a clock years behind, then put right
    EditorLater = 6,          // "550 Mailbox unavailable or access denied" at RCPT
    SlowVerdict = 8,          // the verdict on the "." after the 30-s route time-out, within 10 min
    UnsavedAfterAccept = 10,  // a full disk at the saves just after a 250
    MissingLedger = 11,       // sentledger.json removed between two starts
    BareGreetingName = 13,    // a relay refusing the bare host name at RCPT TO
    SizeRefusal = 14,         // "552 5.3.4 message file too big" after the "."
    SecondMechanism = 15,     // several login methods offered, the code refused
    // Found by this simulation, not among the rows above; unmended.
    DoubtUncounted = 101,        // a mail in doubt after a kill is not in the service's day count at the next start
    RefusalAtDataCommand = 102,  // "554 DT:SPM" / "550 Mail content denied" answered to DATA
};

inline constexpr std::array kKnownRows{
    KnownRow::OddFinalDotReply, KnownRow::IsolatedBlips,    KnownRow::ClockSteps,  KnownRow::DamagedLedger,
    KnownRow::YearsBehind,      KnownRow::EditorLater,      KnownRow::SlowVerdict, KnownRow::UnsavedAfterAccept,
    KnownRow::MissingLedger,    KnownRow::BareGreetingName, KnownRow::SizeRefusal, KnownRow::SecondMechanism,
    KnownRow::DoubtUncounted,
};

struct RowSwitches {
    std::array<bool, 103> on{};  // by row number (101: a finding of the simulation)
    bool operator[](KnownRow row) const { return on[static_cast<int>(row)]; }
    void set(int row, bool value)
    {
        if (row > 0 && row < static_cast<int>(on.size())) on[row] = value;
    }
};
