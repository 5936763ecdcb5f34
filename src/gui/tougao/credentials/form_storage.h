// The form values kept between runs: from.json in the data directory holds
// the ID and the mailbox, with "email_key" always written empty; the
// authorization code rests in the credential store.
#pragma once

#include <optional>
#include <string>

#include "api/tougao_api/service/form_values.h"
#include "gui/tougao/credentials/credential_store.h"
#include "utils/result.h"

inline constexpr const char* kFormValuesFile = "from.json";

// Writes from.json first, then puts the code into the store (an empty code
// removes the stored one). The first failure ends the save and comes back
// as its text.
Status save_form_values(const FormValues& values, CredentialStore& store);

// Reads from.json; a code that an earlier release left in it wins over the
// store's. A store that cannot be reached reads as no stored code.
FormValuesLoad load_form_values(CredentialStore& store);

// The stored ID and mailbox as compact JSON, for the diagnostic log; the
// code is never part of it.
std::string describe_stored_values(const StoredFormValues& values);
