#pragma once
// TSecretText: a passphrase held in memory only. Its characters live in a buffer of its own,
// overwritten when a new text replaces it, when cleared and when destroyed; it is never written
// to any store. Copies made from text() are the caller's to keep short-lived.

#include <QString>

class TSecretText {
public:
    TSecretText() = default;
    ~TSecretText();
    TSecretText(const TSecretText &) = delete;
    TSecretText &operator=(const TSecretText &) = delete;

    void set(const QString &text);
    void clear();
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QString m_text;
};
