// What a bounce's diagnostic says about the address, read with the table of
// the providers' replies: the words of the refusal first, its codes second.
// The report's Status field is never read here: 163 leaves it at 5.0.0 for
// every refusal.
#pragma once

#include <string_view>

enum class BounceReason {
    DeadAddress,     // the editor's address does not work: not mailed again
    ContentRefused,  // the receiving side judged the mail (spam, content): shown once
    Temporary,       // delayed or a 4xx: the mail may still arrive; a note only
    Unrecognised,    // a refusal of no known kind: shown, nothing changes
};

// `diagnostic` (a Diagnostic-Code, or a bounce notice's text when there is
// no report), with the report's Action ("failed", "delayed"...) and Status.
// A delayed action or a 4xx code (or, without any code in the diagnostic, a
// 4.x.x Status) is temporary whatever the words.
BounceReason classify_bounce_diagnostic(std::string_view diagnostic, std::string_view action, std::string_view status);
