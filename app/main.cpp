// Quillet: plays the music files named on the command line in the main window.
#include <QApplication>

#include "app/main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TForm1 form;
    form.setWindowTitle(QStringLiteral("Quillet beta version 10"));
    form.show();
    form.CheckCommandLine();
    return app.exec();
}
