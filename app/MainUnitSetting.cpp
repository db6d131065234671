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
    dlg.RxSpinEdit1->setValue(Scroll);
    dlg.FixedScale->setChecked(FixedScale);
    dlg.ReverseRote->setChecked(Reverse);
    dlg.LinkDir->setChecked(LinkDir);
    dlg.SlideSort->setChecked(Sort);
    dlg.Douki->setChecked(Douki2);
    dlg.LinkWorkDir->setChecked(LinkWorkDir);
    dlg.JpegFast->setChecked(Fast);
    dlg.GlobalCounter->setText(QString::number(GlobalCounter));
    dlg.Quality->setValue(Quality);
    dlg.AutoInterval->setValue(AutoInterval);
    dlg.AutoTimes->setValue(AutoTimes);
    dlg.JPZSW->setChecked(JPZSW);
    dlg.MaskEdit->setText(Mask);
    dlg.RowSelectSW->setChecked(RowSelect);
    dlg.GridSW->setChecked(GridLines);
    dlg.HottrackSW->setChecked(HotTrack);
    dlg.HistoryActive->setChecked(HistActive);
    dlg.SendToExe->setText(programOrOwn(SendToExe));
    QLineEdit *const keys[6] = {dlg.Edit12, dlg.Edit11, dlg.Edit3, dlg.Edit4, dlg.Edit9, dlg.Edit10};
    SKey1 = NormalizeKeys(SKey1);
    for (int i = 0; i < 6; ++i)
        keys[i]->setText(QStringLiteral("Shift + ") + SKey1.at(i));
    dlg.FolderSync->setChecked(!Mon->MonitorRock);
    dlg.FilenameEdit1->setText(programOrOwn(ToolName1));
    dlg.FilenameEdit2->setText(programOrOwn(ToolName2));
    dlg.FilenameEdit3->setText(programOrOwn(ToolName3));

    if (!ExecuteSettings(dlg))
        return;

    Reverse = dlg.ReverseRote->isChecked();
    FixedScale = dlg.FixedScale->isChecked();
    LinkWorkDir = dlg.LinkWorkDir->isChecked();
    SendToExe = dlg.SendToExe->text();
    RowSelect = dlg.RowSelectSW->isChecked();
    GridLines = dlg.GridSW->isChecked();
    HotTrack = dlg.HottrackSW->isChecked();
    FileView1->SetRowSelect(RowSelect);
    FileView1->SetGridLines(GridLines);
    FileView1->SetHotTrack(HotTrack);
    static_cast<TTitleBar *>(Bar1)->setDirection(TGradDirection(dlg.GradTag()));
    Mask = dlg.MaskEdit->text();
    m_pickedDuringSearch.clear();
    startSearch();
    ToolName1 = dlg.FilenameEdit1->text();
    ToolName2 = dlg.FilenameEdit2->text();
    ToolName3 = dlg.FilenameEdit3->text();
    QString letters;
    for (QLineEdit *box : keys)
        letters += box->text().mid(8, 1);
    SKey1 = letters;
    applyKeys();
    Douki2 = dlg.Douki->isChecked();
    N24Click();
    Scroll = dlg.RxSpinEdit1->value();
    Quality = dlg.Quality->value();
    AutoInterval = dlg.AutoInterval->value();
    AutoTimes = dlg.AutoTimes->value();
    Timer->setInterval(AutoInterval);
    LinkDir = dlg.LinkDir->isChecked();
    Sort = dlg.SlideSort->isChecked();
    FolderSync = !dlg.FolderSync->isChecked();
    Mon->MonitorRock = FolderSync;
    if (dlg.JPZSW->isChecked() != JPZSW) {
        // A registration that fails keeps the old value; the rest of the exchange still counts.
        try {
            RegisterJpzType(dlg.JPZSW->isChecked());
            JPZSW = dlg.JPZSW->isChecked();
        } catch (const std::exception &e) {
            MessageDlg(this, QString::fromUtf8(e.what()), TMsgKind::Error);
        }
    }
    Fast = dlg.JpegFast->isChecked();
    HistActive = dlg.HistoryActive->isChecked();
    History->setActive(HistActive);
    updateSendTo();
}
