// The checks every action runs on the three form fields before it uses them.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "api/tougao_api/service/form_values.h"

// What each field shows while it holds no text of the user's, in field order.
// NOLINTNEXTLINE(cert-err58-cpp): QStringLiteral texts live in the binary; these copies allocate nothing.
inline const std::array<QString, 3> form_placeholders{
    QStringLiteral("请输入网站右上角的ID"),
    QStringLiteral("请输入邮箱"),
    QStringLiteral("请输入邮箱授权码"),
};

struct FormCheck {
    std::optional<FormValues> values;  // nothing when a check failed
    QString warning;                   // the text of the failed check's box
};

// Trims the three texts and checks them in order (ID, mailbox, and, when
// `key` is true, the authorization code), stopping at the first failure, so
// that at most one warning comes out. A code that reads as a placeholder is
// passed on empty.
FormCheck check_form_values(const std::array<QString, 3>& texts, bool key);
