#include <QApplication>

#include "runtime/modaldialogs.h"
#include "runtime/rundirectory.h"
#include "shell/mainwindow.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    ModalDialogs dialogs;
    MainWindow window({.runDirectory = &RunDirectory, .dialogs = &dialogs});
    window.show();
    app.exec();
    return 0;
}
