#include "gui/tougao/credentials/form_storage.h"

#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/json_text.h"

namespace {

// A member as text; absent when missing or null. A value of another type,
// which no release wrote, still reads as its text.
std::optional<std::string> member_text(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return json_text(*it);
}

std::string stored_code(CredentialStore& store)
{
    const CredentialOutcome read = store.read();
    switch (read.kind) {
    case CredentialOutcome::Kind::Value: return read.value;
    case CredentialOutcome::Kind::NotFound: return {};
    case CredentialOutcome::Kind::Error: break;
    }
    // No usable store (no Secret Service, a locked keyring): the user types
    // the code again; the ID and mailbox are still restored.
    logger.debug("读取系统凭据存储中的邮箱授权码失败：" + log_text(read.error));
    return {};
}

}  // namespace

Status save_form_values(const FormValues& values, CredentialStore& store)
{
    const Json file = {{"cid", values.cid}, {"email", values.email}, {"email_key", ""}};
    if (Status saved = app_file_manager.save_params_to_data(file, kFormValuesFile); !saved) return saved;

    const CredentialOutcome stored = values.email_key.empty() ? store.remove() : store.write(values.email_key);
    if (stored.is_error()) return fail("系统凭据存储：" + stored.error);
    return {};
}

FormValuesLoad load_form_values(CredentialStore& store)
{
    const Result<Json> loaded = app_file_manager.load_params_from_data(kFormValuesFile);
    if (!loaded.ok()) return fail(loaded.error());
    if (is_no_data(*loaded)) return std::optional<StoredFormValues>();
    if (!loaded->is_object()) return fail("from.json 不是一个 JSON 对象");

    StoredFormValues values;
    values.cid = member_text(*loaded, "cid");
    values.email = member_text(*loaded, "email");
    // An earlier release kept the code in from.json; it is read from there
    // until the next save moves it into the store.
    const std::optional<std::string> legacy_code = member_text(*loaded, "email_key");
    values.email_key = legacy_code && !legacy_code->empty() ? *legacy_code : stored_code(store);
    return std::optional<StoredFormValues>(std::move(values));
}

std::string describe_stored_values(const StoredFormValues& values)
{
    Json shown = Json::object();
    if (values.cid) shown["cid"] = *values.cid;
    if (values.email) shown["email"] = *values.email;
    return json_compact(shown);
}
