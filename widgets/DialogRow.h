#pragma once
// The end of a small fixed dialog: an "OK" (the default button) and "ｷｬﾝｾﾙ" row at the bottom
// right, the size fixed to the contents, the dialog centred on the screen. OK starts with the
// focus; a dialog whose first job is typing gives its edit the focus after this.

class QDialog;
class QVBoxLayout;

void FinishOkCancelDialog(QDialog *dialog, QVBoxLayout *layout);
