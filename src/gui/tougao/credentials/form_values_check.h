// The checks every action runs on the three form fields before it uses them.
#pragma once

#include <QString>
#include <array>

#include "api/tougao_api/service/form_values.h"
#include "utils/result.h"

// What each field shows while it holds no text of the user's, in field order.
// NOLINTNEXTLINE(cert-err58-cpp): QStringLiteral texts live in the binary; these copies allocate nothing.
inline const std::array<QString, 3> form_placeholders{
    QStringLiteral("请输入网站右上角的ID"),
    QStringLiteral("请输入邮箱"),
    QStringLiteral("请输入邮箱授权码"),
};

// Trims the three texts and checks them in order (ID, mailbox, and, when
// `key` is true, the authorization code), stopping at the first failure, so
// that at most one warning comes out: the failure's text is that of the
// failed check's box. A code that reads as a placeholder is passed on empty.
Result<FormValues> check_form_values(const std::array<QString, 3>& texts, bool key);
