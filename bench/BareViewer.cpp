// The floor a Qt viewer starts from: a window that shows one JPEG as Qt reads it, nothing else.
// With --fit the picture is read scaled into the window (Qt's reader scales through libjpeg's
// DCT scaling too).
#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

namespace {

class TBareView : public QWidget {
public:
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, image); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QSize window(640, 460);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    if (argc > 2 && QByteArray(argv[2]) == "--fit")
        reader.setScaledSize(reader.size().scaled(window, Qt::KeepAspectRatio));
    TBareView view;
    view.image = reader.read();
    view.resize(window);
    view.show();
    return QApplication::exec();
}
