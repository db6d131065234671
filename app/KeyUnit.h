#pragma once
// TKeyForm: the settings dialog. Six pages of controls; the main window fills them, shows the
// dialog and takes the values back on OK (SettingMenuClick). The dialog keeps nothing and never
// writes the registry. Enter anywhere is OK, Escape anywhere is Cancel. Borderless: its own
// caption bar drags it.

#include "Gradient.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TMailAndHP;

// A file name with a browse button for programs.
class TFilenameEdit : public QWidget {
public:
    TFilenameEdit(const QString &filter, QWidget *parent);
    QString text() const;
    void setText(const QString &text);
    QLineEdit *Edit = nullptr;

private:
    QString m_filter;
};

class TKeyForm : public QDialog {
public:
    explicit TKeyForm(QWidget *parent = nullptr);

    enum Page { KeyPage, BehaviourPage, EnvironmentPage, VersionPage, UserPage, AdvancedPage };
    QTabWidget *PageControl1 = nullptr;

    // Keys: "Shift + " and a capital letter; only a typed letter changes them.
    QLineEdit *Edit3 = nullptr, *Edit4 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr,
              *Edit12 = nullptr;
    QSpinBox *RxSpinEdit1 = nullptr;
    // Behaviour.
    QSpinBox *AutoTimes = nullptr, *AutoInterval = nullptr, *Quality = nullptr;
    QCheckBox *SlideSort = nullptr, *CheckBox1 = nullptr, *JPZSW = nullptr, *JpegFast = nullptr,
              *FixedScale = nullptr, *LinkDir = nullptr, *FolderSync = nullptr, *LinkWorkDir = nullptr,
              *HistoryActive = nullptr, *ReverseRote = nullptr;
    QGroupBox *GradBox = nullptr;
    QRadioButton *Grad[5] = {}; // by their tags 0..4
    // The tag of the gradient chosen (the group's tag).
    int GradTag() const { return m_gradTag; }
    void setGradTag(int tag);
    // Environment.
    TFilenameEdit *SendToExe = nullptr, *FilenameEdit1 = nullptr, *FilenameEdit2 = nullptr, *FilenameEdit3 = nullptr;
    QListWidget *ListBox1 = nullptr;
    // Version.
    QPushButton *TransparentButton1 = nullptr, *TransparentButton2 = nullptr;
    TMailAndHP *MH = nullptr;
    // User.
    QLabel *GlobalCounter = nullptr;
    // Advanced.
    QLineEdit *MaskEdit = nullptr;
    QCheckBox *Douki = nullptr, *RowSelectSW = nullptr, *GridSW = nullptr, *HottrackSW = nullptr;
    // Thumbnails we make go to the desktop's shared cache.
    QCheckBox *ThumbnailsSW = nullptr;

    // "Shift + " and the letter a typed character stands for; empty for one that is no letter.
    static QString KeyText(QChar typed);

    // OK: refused, with a message, while the mask can match no file name.
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildKeyPage();
    QWidget *buildBehaviourPage();
    QWidget *buildEnvironmentPage();
    QWidget *buildVersionPage();
    QWidget *buildUserPage();
    QWidget *buildAdvancedPage();
    QWidget *m_caption = nullptr;
    int m_gradTag = 0;
    TWindowDrag m_drag;
};
