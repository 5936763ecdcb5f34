// The form strip holds the ID, mailbox and authorization-code fields, the
// 获取投稿计划 button and the 获取邮箱授权码 link.
//
// A field shows its placeholder as real text in kPlaceholderGrey until it
// gains the focus; the user's text stands in kTextDark. The code field masks
// the user's text only, never its placeholder.
#pragma once

#include <QWidget>
#include <array>

class LinkLabel;
class QLineEdit;
class QPushButton;

class CredentialForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFieldCount = 3;
    static constexpr int kCodeField = 2;

    explicit CredentialForm(QWidget* parent = nullptr);

    // Focus handlers of field `field` (0, 1 or 2); the fields' focus events
    // run them.
    void on_entry_focus_in(int field);
    void on_entry_focus_out(int field);

    // Puts the user's `text` into the field, as restored values are.
    void set_user_text(int field, const QString& text);
    bool shows_placeholder(int field) const;
    // The three texts as they stand, placeholders included.
    std::array<QString, kFieldCount> texts() const;

    QLineEdit* entry(int field) const { return entries_.at(static_cast<size_t>(field)); }
    QPushButton* submit_button() const { return submit_button_; }
    LinkLabel* auth_code_link() const { return auth_code_link_; }

signals:
    void submit_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_placeholder(int field);
    void show_user_text(int field, const QString& text);

    std::array<QLineEdit*, kFieldCount> entries_{};
    std::array<bool, kFieldCount> placeholder_shown_{};
    QPushButton* submit_button_ = nullptr;
    LinkLabel* auth_code_link_ = nullptr;
};
