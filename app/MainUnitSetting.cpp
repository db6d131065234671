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
#include "ThumbnailQueue.h"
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

#include <array>

namespace {

// A program named in the settings, or ours where that file is not there.
QString programOrOwn(const QString &path)
{
    return QFileInfo(path).isFile() ? path : QCoreApplication::applicationFilePath();
}

// The six boxes of the Shift letters, in the order of SKey1.
std::array<QLineEdit *, 6> keyBoxes(const TKeyForm &dlg)
{
    return {dlg.Edit12, dlg.Edit11, dlg.Edit3, dlg.Edit4, dlg.Edit9, dlg.Edit10};
}

} // namespace

void TMainForm::SettingMenuClick(bool versionPage)
{
    TKeyForm dlg(this);
    fillSettingsDialog(dlg, versionPage);
    if (m_prompts.ExecuteSettings(dlg))
        takeSettingsDialog(dlg);
}

void TMainForm::fillSettingsDialog(TKeyForm &dlg, bool versionPage)
{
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
    dlg.RxSpinEdit1->setValue(m_settings.Scroll);
    dlg.FixedScale->setChecked(m_settings.FixedScale);
    dlg.ReverseRote->setChecked(m_settings.Reverse);
    dlg.LinkDir->setChecked(m_settings.LinkDir);
    dlg.SlideSort->setChecked(m_settings.Sort);
    dlg.Douki->setChecked(m_settings.Douki2);
    dlg.LinkWorkDir->setChecked(m_settings.LinkWorkDir);
    dlg.JpegFast->setChecked(m_settings.Fast);
    dlg.GlobalCounter->setText(QString::number(m_settings.GlobalCounter));
    dlg.Quality->setValue(m_settings.Quality);
    dlg.AutoInterval->setValue(m_settings.AutoInterval);
    dlg.AutoTimes->setValue(m_settings.AutoTimes);
    dlg.JPZSW->setChecked(m_settings.JPZSW);
    dlg.MaskEdit->setText(m_settings.Mask);
    dlg.RowSelectSW->setChecked(m_settings.RowSelect);
    dlg.GridSW->setChecked(m_settings.GridLines);
    dlg.HottrackSW->setChecked(m_settings.HotTrack);
    dlg.ThumbnailsSW->setChecked(m_settings.ThumbnailsShared);
    dlg.HistoryActive->setChecked(m_settings.HistActive);
    dlg.SendToExe->setText(programOrOwn(m_settings.SendToExe));
    m_settings.SKey1 = NormalizeKeys(m_settings.SKey1);
    for (int i = 0; i < 6; ++i)
        keyBoxes(dlg)[i]->setText(QStringLiteral("Shift + ") + m_settings.SKey1.at(i));
    dlg.FolderSync->setChecked(!Mon->MonitorRock);
    // As stored: an empty entry stays empty (ours in its place would open a second viewer).
    dlg.FilenameEdit1->setText(m_settings.ToolName1);
    dlg.FilenameEdit2->setText(m_settings.ToolName2);
    dlg.FilenameEdit3->setText(m_settings.ToolName3);
}

void TMainForm::takeSettingsDialog(const TKeyForm &dlg)
{
    // In the dialog's order: the search runs before Sort is taken, so a changed sort order
    // counts from the next search.
    m_settings.Reverse = dlg.ReverseRote->isChecked();
    m_settings.FixedScale = dlg.FixedScale->isChecked();
    m_settings.LinkWorkDir = dlg.LinkWorkDir->isChecked();
    m_settings.SendToExe = dlg.SendToExe->text();
    m_settings.RowSelect = dlg.RowSelectSW->isChecked();
    m_settings.GridLines = dlg.GridSW->isChecked();
    m_settings.HotTrack = dlg.HottrackSW->isChecked();
    m_settings.ThumbnailsShared = dlg.ThumbnailsSW->isChecked();
    m_thumbnails->setWriteShared(m_settings.ThumbnailsShared);
    FileView1->SetRowSelect(m_settings.RowSelect);
    FileView1->SetGridLines(m_settings.GridLines);
    FileView1->SetHotTrack(m_settings.HotTrack);
    static_cast<TTitleBar *>(Bar1)->setDirection(TGradDirection(dlg.GradTag()));
    m_settings.Mask = dlg.MaskEdit->text();
    m_steps.pickedDuringSearch.clear();
    startSearch();
    m_settings.ToolName1 = dlg.FilenameEdit1->text();
    m_settings.ToolName2 = dlg.FilenameEdit2->text();
    m_settings.ToolName3 = dlg.FilenameEdit3->text();
    QString letters;
    for (QLineEdit *box : keyBoxes(dlg))
        letters += box->text().mid(8, 1);
    m_settings.SKey1 = letters;
    applyKeys();
    m_settings.Douki2 = dlg.Douki->isChecked();
    N24Click();
    m_settings.Scroll = dlg.RxSpinEdit1->value();
    m_settings.Quality = dlg.Quality->value();
    m_settings.AutoInterval = dlg.AutoInterval->value();
    m_settings.AutoTimes = dlg.AutoTimes->value();
    Timer->setInterval(m_settings.AutoInterval);
    m_settings.LinkDir = dlg.LinkDir->isChecked();
    m_settings.Sort = dlg.SlideSort->isChecked();
    m_settings.FolderSync = !dlg.FolderSync->isChecked();
    Mon->MonitorRock = m_settings.FolderSync;
    if (dlg.JPZSW->isChecked() != m_settings.JPZSW) {
        // A registration that fails keeps the old value; the rest of the exchange still counts.
        try {
            RegisterJpzType(dlg.JPZSW->isChecked());
            m_settings.JPZSW = dlg.JPZSW->isChecked();
        } catch (const std::exception &e) {
            MessageDlg(this, QString::fromUtf8(e.what()), TMsgKind::Error);
        }
    }
    m_settings.Fast = dlg.JpegFast->isChecked();
    m_settings.HistActive = dlg.HistoryActive->isChecked();
    History->setActive(m_settings.HistActive);
    updateSendTo();
}
