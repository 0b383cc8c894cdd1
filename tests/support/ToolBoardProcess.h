#pragma once

#include <QObject>

// Tool-board mode is decided once per process by "./toolboard" in the
// working directory, so tool-board cases run in a child process of the test
// program, started in a temporary folder that holds the marker.
class ToolBoardProcess : public QObject
{
    Q_OBJECT

public:
    // In the child (the variable is set) runs the child's cases; otherwise
    // runs the one case that starts the child and checks that all passed.
    static int exec(int argc, char** argv, const char* childVariable, QObject& child);

private slots:
    void childInToolBoardFolder();

private:
    explicit ToolBoardProcess(const char* childVariable) : m_childVariable(childVariable) {}

    const char* m_childVariable;
};
