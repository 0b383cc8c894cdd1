#pragma once

// The tool-board mode: on when the marker file "./toolboard" exists in the
// working directory at the first query. The answer holds for the life of the
// process, whatever happens to the file later.
class ToolBoard
{
public:
    ToolBoard() = delete;

    static bool on();
};
