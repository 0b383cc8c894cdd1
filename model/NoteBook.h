#pragma once

#include "Guarded.h"

#include <QString>

// One note on what the running task is doing. The main thread's fault check
// reads it while a task thread sets it, so every member locks and hands out
// copies.
class NoteBook
{
public:
    static NoteBook* instance();

    void setNote(const QString& note) { m_note.set(note); }
    QString note() const { return m_note.get(); }
    // Makes the note null.
    void clear() { m_note.set(QString()); }

private:
    NoteBook() = default;

    Guarded<QString> m_note{QString()};
};
