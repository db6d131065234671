// The settings dialog: the window's state into TKeyForm, and back on OK in the dialog's order.
#include "MainUnit.h"

#include "CFFMoni.h"
#include "FileView.h"
#include "HistMenu.h"
#include "KeyUnit.h"
#include "MsgBox.h"
#include "Placement.h"
#include "SPIs.h"
#include "ShView.h"
#include "TitleBar.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// A program named in the settings, or ours where that file is not there.
QString programOrOwn(const QString &path)
{
    return QFileInfo(path).isFile() ? path : QCoreApplication::applicationFilePath();
}

} // namespace

void TMainForm::SettingMenuClick(bool versionPage)
{
    TKeyForm dlg(this);
    if (RollUpButton->isChecked()) {
        if (const QScreen *s = QGuiApplication::primaryScreen())
            dlg.move(s->availableGeometry().center() - dlg.rect().center());
    } else {
        dlg.move(KeepOnScreen(QRect(x() + (width() - 450) / 2, y() + (height() - 330) / 2, dlg.width(), dlg.height()))
                     .topLeft());
    }
    dlg.PageControl1->setCurrentIndex(versionPage ? TKeyForm::VersionPage : TKeyForm::KeyPage);

    dlg.setGradTag(int(static_cast<TTitleBar *>(Bar1)->direction()));
    // The list is complete also when the dialog opens before the plug-ins were looked for.
    LoadPlugins();
    if (const TSPIs *spis = TSPIs::ActiveSPIs())
        for (int i = 0; i < spis->Count(); ++i)
            dlg.ListBox1->addItem(spis->Items(i)->FileName);
    dlg.RxSpinEdit1->setValue(Settings.Scroll);
    dlg.FixedScale->setChecked(Settings.FixedScale);
    dlg.ReverseRote->setChecked(Settings.Reverse);
    dlg.LinkDir->setChecked(Settings.LinkDir);
    dlg.SlideSort->setChecked(Settings.Sort);
    dlg.Douki->setChecked(Settings.Douki2);
    dlg.LinkWorkDir->setChecked(Settings.LinkWorkDir);
    dlg.JpegFast->setChecked(Settings.Fast);
    dlg.GlobalCounter->setText(QString::number(Settings.GlobalCounter));
    dlg.Quality->setValue(Settings.Quality);
    dlg.AutoInterval->setValue(Settings.AutoInterval);
    dlg.AutoTimes->setValue(Settings.AutoTimes);
    dlg.JPZSW->setChecked(Settings.JPZSW);
    dlg.MaskEdit->setText(Settings.Mask);
    dlg.RowSelectSW->setChecked(Settings.RowSelect);
    dlg.GridSW->setChecked(Settings.GridLines);
    dlg.HottrackSW->setChecked(Settings.HotTrack);
    dlg.HistoryActive->setChecked(Settings.HistActive);
    dlg.SendToExe->setText(programOrOwn(Settings.SendToExe));
    QLineEdit *const keys[6] = {dlg.Edit12, dlg.Edit11, dlg.Edit3, dlg.Edit4, dlg.Edit9, dlg.Edit10};
    Settings.SKey1 = NormalizeKeys(Settings.SKey1);
    for (int i = 0; i < 6; ++i)
        keys[i]->setText(QStringLiteral("Shift + ") + Settings.SKey1.at(i));
    dlg.FolderSync->setChecked(!Mon->MonitorRock);
    dlg.FilenameEdit1->setText(programOrOwn(Settings.ToolName1));
    dlg.FilenameEdit2->setText(programOrOwn(Settings.ToolName2));
    dlg.FilenameEdit3->setText(programOrOwn(Settings.ToolName3));

    if (!ExecuteSettings(dlg))
        return;

    Settings.Reverse = dlg.ReverseRote->isChecked();
    Settings.FixedScale = dlg.FixedScale->isChecked();
    Settings.LinkWorkDir = dlg.LinkWorkDir->isChecked();
    Settings.SendToExe = dlg.SendToExe->text();
    Settings.RowSelect = dlg.RowSelectSW->isChecked();
    Settings.GridLines = dlg.GridSW->isChecked();
    Settings.HotTrack = dlg.HottrackSW->isChecked();
    FileView1->SetRowSelect(Settings.RowSelect);
    FileView1->SetGridLines(Settings.GridLines);
    FileView1->SetHotTrack(Settings.HotTrack);
    static_cast<TTitleBar *>(Bar1)->setDirection(TGradDirection(dlg.GradTag()));
    Settings.Mask = dlg.MaskEdit->text();
    Steps.pickedDuringSearch.clear();
    startSearch();
    Settings.ToolName1 = dlg.FilenameEdit1->text();
    Settings.ToolName2 = dlg.FilenameEdit2->text();
    Settings.ToolName3 = dlg.FilenameEdit3->text();
    QString letters;
    for (QLineEdit *box : keys)
        letters += box->text().mid(8, 1);
    Settings.SKey1 = letters;
    applyKeys();
    Settings.Douki2 = dlg.Douki->isChecked();
    N24Click();
    Settings.Scroll = dlg.RxSpinEdit1->value();
    Settings.Quality = dlg.Quality->value();
    Settings.AutoInterval = dlg.AutoInterval->value();
    Settings.AutoTimes = dlg.AutoTimes->value();
    Timer->setInterval(Settings.AutoInterval);
    Settings.LinkDir = dlg.LinkDir->isChecked();
    Settings.Sort = dlg.SlideSort->isChecked();
    Settings.FolderSync = !dlg.FolderSync->isChecked();
    Mon->MonitorRock = Settings.FolderSync;
    if (dlg.JPZSW->isChecked() != Settings.JPZSW) {
        // A registration that fails keeps the old value; the rest of the exchange still counts.
        try {
            RegisterJpzType(dlg.JPZSW->isChecked());
            Settings.JPZSW = dlg.JPZSW->isChecked();
        } catch (const std::exception &e) {
            MessageDlg(this, QString::fromUtf8(e.what()), TMsgKind::Error);
        }
    }
    Settings.Fast = dlg.JpegFast->isChecked();
    Settings.HistActive = dlg.HistoryActive->isChecked();
    History->setActive(Settings.HistActive);
    updateSendTo();
}
