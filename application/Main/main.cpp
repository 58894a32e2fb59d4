// The program's entry point: the process set up, the application object, the program assembled
// on it (VOProgram, shared with the suites that drive the whole program), launched with the files
// named on the command line (the desktop's %F), run, and torn down before the application goes.
#include "VOProgram.h"

#include <QApplication>

int main(int argc, char** argv) {
    VOProgram::prepareProcess(argc, argv);
    QApplication app(argc, argv);
    VOProgram program;
    program.launch(VOProgram::fileArguments(QCoreApplication::arguments()));
    return program.exec();
}
