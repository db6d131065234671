#pragma once
// "情報": what is known of the picture on show, as selectable text: the file (name, folder, size,
// date), the picture (pixels, format, bit depth, colour profile, frames) and what the camera
// wrote (PhotoInfo.h). A window of its own beside the main one, refreshed on request.

#include "PhotoInfo.h"

#include <QDateTime>
#include <QDialog>

class QPlainTextEdit;

struct TPictureFacts {
    QString path; // empty for a picture with no file behind it (a capture)
    qint64 bytes = -1;
    QDateTime modified;
    int width = 0, height = 0;
    QString format, depth, profile;
    int frames = 1;
    TPhotoInfo photo;
};

// The text the window shows, a "label: value" line each, headed by section; empty values left out.
QString PictureInfoText(const TPictureFacts &facts);

class TInfoForm : public QDialog {
public:
    explicit TInfoForm(QWidget *owner);
    void setFacts(const TPictureFacts &facts);
    QString text() const;

private:
    QPlainTextEdit *m_text;
};
