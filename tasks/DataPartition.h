#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The memory card's data partition and the assigned factor files on it. The
// partition stays mounted read-only; it is remounted read-write only around
// changes of the files. The shell commands are fixed strings: nothing from a
// client reaches them, the identifier in a file name is a byte in hex.
class DataPartition
{
public:
    using Runner = std::function<void(const QByteArray& command)>;

    DataPartition() = delete;

    // "/mnt/mmcblk0p1" unless a test chose another folder.
    static QString root();
    // root() + "/assigned/0x%1", the identifier as two lower-case hex digits.
    static QString assignedFactorFileName(quint8 hardwareIdentifier);

    // The four commands; their exit status is of no use and is ignored.
    static void remountReadWrite();
    static void remountReadOnly();
    static void removeAssignedFactors();
    static void makeAssignedFactorsFolder();

    // Writes the factor with 8 decimals and no line end. The text goes to a
    // temporary file beside the target that is synced and then renamed over
    // it, so a power cut leaves either the old file or the new one.
    static bool writeAssignedFactor(quint8 hardwareIdentifier, float factor);
    // False, with factor untouched, when the file is missing, unreadable or
    // does not hold exactly one finite number.
    static bool readAssignedFactor(quint8 hardwareIdentifier, float& factor);

    // For tests, which must never touch the machine's /mnt: another root
    // folder (the commands then name it) and a runner that sees each command
    // instead of the shell. An empty root or a null runner restores the
    // default.
    static void setRoot(const QString& root);
    static void setRunner(const Runner& runner);

private:
    static void run(const QString& command);
};
