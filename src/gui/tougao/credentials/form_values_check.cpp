#include "gui/tougao/credentials/form_values_check.h"

#include <QRegularExpression>
#include <algorithm>

#include "config/settings.h"

namespace {

bool is_placeholder(const QString& text)
{
    return std::find(form_placeholders.begin(), form_placeholders.end(), text) != form_placeholders.end();
}

// Unicode-aware: an ID in full-width digits is still ten digits, and a
// mailbox may be 张三@qq.com.
QRegularExpression whole_text(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& id_pattern()
{
    static const QRegularExpression pattern = whole_text(QStringLiteral("\\p{Nd}{10,15}"));
    return pattern;
}

// Only the two consumer domains, in lower case: the operator's own mail
// domain is known to the sender but is not one a user signs up with.
const QRegularExpression& mailbox_pattern()
{
    static const QRegularExpression pattern = [] {
        const auto& rows = smtp_servers();
        const QString qq = QRegularExpression::escape(QString::fromStdString(rows.at(0).domain));
        const QString netease = QRegularExpression::escape(QString::fromStdString(rows.at(1).domain));
        return whole_text(QStringLiteral("[\\p{L}\\p{Nd}_.\\-]+@(?:%1|%2)").arg(qq, netease));
    }();
    return pattern;
}

// Characters as the user counts them: a character outside the Basic
// Multilingual Plane is one, not two UTF-16 units.
qsizetype character_count(const QString& text) { return text.toUcs4().size(); }

bool is_code(const QString& code)
{
    const qsizetype n = character_count(code);
    return n >= 10 && n <= 32 && !code.contains(QLatin1Char('\n'));
}

}  // namespace

Result<FormValues> check_form_values(const std::array<QString, 3>& texts, bool key)
{
    const QString cid = texts[0].trimmed();
    const QString email = texts[1].trimmed();
    QString code = texts[2].trimmed();

    if (is_placeholder(cid) || !id_pattern().match(cid).hasMatch()) {
        return fail("请输入网站右上角的10-15位ID号！");
    }
    if (is_placeholder(email) || !mailbox_pattern().match(email).hasMatch()) {
        return fail("请输入QQ或163邮箱！");
    }
    if (key && (is_placeholder(code) || !is_code(code))) {
        return fail("请输入正确的邮箱授权码！");
    }
    if (is_placeholder(code)) code.clear();
    return FormValues{cid.toStdString(), email.toStdString(), code.toStdString()};
}
