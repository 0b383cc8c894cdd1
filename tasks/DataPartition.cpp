/*
 * Manages the folder of factor files on the data partition, one small text file per hardware
 * identifier. Mounting, removing and creating the folder go through run() as shell commands, while
 * factors are read and written with Qt's file classes. The root folder and the command runner sit
 * in one locked Seam that all the functions share. For a write, the caller must first remount the
 * partition read-write and make the folder, as writeAssignedFactor does neither.
 */
#include "DataPartition.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

const QString DefaultRoot = QStringLiteral("/mnt/mmcblk0p1");

// A factor file holds some ten characters; anything much longer is damage.
constexpr qint64 MaxFactorFileSize = 64;

struct Seam
{
    std::mutex mutex;
    QString root = DefaultRoot;
    DataPartition::Runner runner;
};

// Built on first use, so it is ready even for a call made during static initialisation elsewhere.
Seam& seam()
{
    static Seam instance;
    return instance;
}

QString assignedFolder()
{
    return DataPartition::root() + QStringLiteral("/assigned");
}

} // namespace

QString DataPartition::root()
{
    Seam& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.root;
}

QString DataPartition::assignedFactorFileName(quint8 hardwareIdentifier)
{
    // Width 2, base 16 and a zero as filler: identifier 10 gives 0x0a.
    return assignedFolder() + QStringLiteral("/0x%1").arg(hardwareIdentifier, 2, 16, QLatin1Char('0'));
}

void DataPartition::remountReadWrite()
{
    run(QStringLiteral("mount -o remount,rw ") + root());
}

void DataPartition::remountReadOnly()
{
    run(QStringLiteral("mount -o remount,ro ") + root());
}

void DataPartition::removeAssignedFactors()
{
    run(QStringLiteral("rm -rf ") + assignedFolder());
}

void DataPartition::makeAssignedFactorsFolder()
{
    run(QStringLiteral("mkdir -p ") + assignedFolder());
}

bool DataPartition::writeAssignedFactor(quint8 hardwareIdentifier, float factor)
{
    QSaveFile file(assignedFactorFileName(hardwareIdentifier));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // The inner scope ends the text stream before commit() closes and renames the file it
        // writes to.
        QTextStream stream(&file);
        stream << QStringLiteral("%1").arg(double(factor), 0, 'f', 8);
        stream.flush();
    }
    // commit() syncs the temporary file before it renames it.
    return file.commit();
}

bool DataPartition::readAssignedFactor(quint8 hardwareIdentifier, float& factor)
{
    QFile file(assignedFactorFileName(hardwareIdentifier));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than the limit is requested, so that an oversized file shows: 64 bytes pass,
    // while 65 or more give a size of 65 and are refused.
    const QByteArray content = file.read(MaxFactorFileSize + 1);
    const bool readable = file.error() == QFileDevice::NoError && content.size() <= MaxFactorFileSize;
    file.close();
    if (!readable)
        return false;
    // An empty, cut or damaged file, or one holding "nan" or "inf", would
    // make the receiver read nonsense for ever: such a file counts as absent.
    bool number = false;
    const float value = float(QString::fromLatin1(content).trimmed().toDouble(&number));
    if (!number || !std::isfinite(value))
        return false;
    // The caller's variable is touched only here, after the last check.
    factor = value;
    return true;
}

void DataPartition::setRoot(const QString& root)
{
    Seam& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.root = root.isEmpty() ? DefaultRoot : root;
}

void DataPartition::setRunner(const Runner& runner)
{
    Seam& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.runner = runner;
}

void DataPartition::run(const QString& command)
{
    // The runner is copied and the lock released before the call. The mutex is not recursive, so a
    // runner that asked for root() under the lock would block itself.
    Runner runner;
    {
        Seam& s = seam();
        std::lock_guard<std::mutex> lock(s.mutex);
        runner = s.runner;
    }
    const QByteArray bytes = command.toLocal8Bit();
    if (runner) {
        runner(bytes);
        return;
    }
    // Blocks the calling thread until the shell command has ended.
    const int status = std::system(bytes.constData());
    Q_UNUSED(status);
}
