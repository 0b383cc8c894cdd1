/*
 * Creates the shared note holder on first use and never deletes it.
 */
#include "NoteBook.h"

NoteBook* NoteBook::instance()
{
    static NoteBook* const singleton = new NoteBook;
    return singleton;
}
