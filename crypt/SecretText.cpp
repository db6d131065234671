#include "SecretText.h"

#include "Cryptcon.h"

TSecretText::~TSecretText()
{
    clear();
}

void TSecretText::set(const QString &text)
{
    clear();
    // A deep copy: a buffer shared with the caller's string is the caller's to wipe.
    m_text = QString(text.constData(), text.size());
}

void TSecretText::clear()
{
    // A buffer still shared (someone holds a copy of text()) is left to that holder.
    if (!m_text.isEmpty() && m_text.isDetached())
        SecureZero(m_text.data(), size_t(m_text.size()) * sizeof(QChar));
    m_text.clear();
}
