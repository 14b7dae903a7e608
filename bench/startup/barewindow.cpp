// The anchor of bench_startup: a bare Qt Widgets program that shows one empty window of
// the size of the setup's page area (730 x 480) and runs until it is killed.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(730, 480);
    window.show();
    return app.exec();
}
