#pragma once

#include <QDataStream>

// The one stream preparation applied to every QDataStream of the program.
class Customize
{
public:
    // Sets stream version 17 (Qt 5.6: big-endian, float as 8-byte double)
    // and nothing else. A null stream raises Qt's out-of-memory exception.
    static QDataStream* customizeDataStream(QDataStream* stream);
};
