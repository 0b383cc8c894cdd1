/*
 * Checks the text that RecordInterpreter makes from recorded CAN frames. Each data row gives a
 * time stamp, a frame identifier, a payload in hex and a direction; line() builds one Record from
 * them and compares the complete formatted line, trailing space included. The other tests cover
 * the order of a list and the width of the name column. The expected lines are literals, so a
 * change of padding or separator fails here.
 */
#include <QtTest>

#include "RecordInterpreter.h"

class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void line_data()
    {
        // Each row must stream its values in this column order and with exactly these types, hence
        // the u suffix on the numbers.
        QTest::addColumn<uint>("timeStamp");
        QTest::addColumn<uint>("frameIdentifier");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("output");
        QTest::addColumn<QString>("line");
        // The hundreds of the identifier give the number in brackets, counted from 1, and the rest
        // gives the unit: 9 is [1]RX01, 109 is [2]RX01, 306 is [4]S4. Ping shows its second byte
        // 05 in a column of its own, while RSample below prints "-" there and lists all its bytes
        // as data.
        QTest::newRow("ping") << 1234u << 9u << "0005" << true << "   1234 | o | [1]RX01 | Ping         | 0x05 | ";
        QTest::newRow("sample") << 1240u << 9u << "4a010203" << false
                                << "   1240 | i | [1]RX01 | RSample      | -    | 0x01 0x02 0x03 ";
        // 255 is an exception to the hundreds rule: it prints as [1]RX##, not with [3].
        QTest::newRow("broadcast start") << 1251u << 255u << "4301f4" << true
                                         << "   1251 | o | [1]RX## | RStart       | -    | 0x01 0xf4 ";
        QTest::newRow("start without data") << 0u << 255u << "43" << true
                                            << "      0 | o | [1]RX## | RStart       | -    | ";
        // Without a first byte there is no code to look up, so the line ends after EMPTY.
        QTest::newRow("empty payload") << 5u << 0u << "" << false << "      5 | i | [1]SM   | EMPTY";
        QTest::newRow("fault reason") << 7u << 0u << "1c01" << false
                                      << "      7 | i | [1]SM   | SMOff        | -    | 0x01 ";
        // The direction selects the name table: 00 is Ping when sent, but has no name when
        // received.
        QTest::newRow("command code as message") << 7u << 0u << "0001" << false
                                                 << "      7 | i | [1]SM   | 0x00       | -    | 0x01 ";
        QTest::newRow("unknown command") << 7u << 1u << "fe80" << true
                                         << "      7 | o | [1]TX   | 0xfe       | -    | 0x80 ";
        QTest::newRow("unknown message") << 7u << 1u << "ff" << false << "      7 | i | [1]TX   | 0xff       | -    | ";
        QTest::newRow("ping without identifier") << 8u << 2u << "00" << true
                                                 << "      8 | o | [1]TC   | Ping         | -    | ";
        QTest::newRow("identifier 109") << 9u << 109u << "0fff" << false
                                        << "      9 | i | [2]RX01 | RePing       | 0xff | ";
        QTest::newRow("identifier 207") << 9u << 207u << "2c80abcd" << false
                                        << "      9 | i | [3]RX-C | ReTDischarge | 0x80 | 0xab 0xcd ";
        QTest::newRow("identifier 255, high bytes") << 9u << 255u << "44fe" << true
                                                    << "      9 | o | [1]RX## | RStop        | -    | 0xfe ";
        // The time is padded to seven characters, and a longer one widens the line instead of
        // being cut.
        QTest::newRow("long time stamp") << 12345678u << 22u << "3f10" << false
                                         << "12345678 | i | [1]HL   | ReSCfg       | 0x10 | ";
        QTest::newRow("write to hub 4 switch") << 0u << 306u << "26017fff" << true
                                               << "      0 | o | [4]S4   | TWrite       | 0x01 | 0x7f 0xff ";
    }
    void line()
    {
        QFETCH(uint, timeStamp);
        QFETCH(uint, frameIdentifier);
        QFETCH(QString, payload);
        QFETCH(bool, output);
        QFETCH(QString, line);
        const Record record(timeStamp, QCanBusFrame(frameIdentifier, QByteArray::fromHex(payload.toLatin1())), output);
        QCOMPARE(RecordInterpreter::recordsToStringList({record}), QStringList{line});
    }

    void listKeepsOrder()
    {
        QCOMPARE(RecordInterpreter::recordsToStringList({}), QStringList());
        // The time stamps run backwards, so sorting by time would fail the comparison.
        const QList<Record> records{Record(2, QCanBusFrame(3, QByteArray::fromHex("3201")), true),
                                    Record(1, QCanBusFrame(3, QByteArray::fromHex("3d01")), false)};
        QCOMPARE(RecordInterpreter::recordsToStringList(records),
                 (QStringList{"      2 | o | [1]S1   | SReset       | 0x01 | ",
                              "      1 | i | [1]S1   | ReSReset     | 0x01 | "}));
    }

    // Every named code fills exactly 12 characters.
    void namesAreTwelveCharacters()
    {
        // The counter is an int because a quint8 would wrap at 255 and never end the loop.
        for (int code = 0; code < 256; ++code) {
            const QString command = RecordInterpreter::commandToString(quint8(code));
            const QString message = RecordInterpreter::messageToString(quint8(code));
            // The fallback for a code without a name is 10 characters long, such as "0xfe" and six
            // spaces, so the separators after it stand two places further left.
            QVERIFY(command.size() == 12 || command == QStringLiteral("0x%1      ").arg(code, 2, 16, QLatin1Char('0')));
            QVERIFY(message.size() == 12 || message == QStringLiteral("0x%1      ").arg(code, 2, 16, QLatin1Char('0')));
        }
        QCOMPARE(RecordInterpreter::commandToString(0x26), QStringLiteral("TWrite      "));
        QCOMPARE(RecordInterpreter::messageToString(0x0a), QStringLiteral("ReSMWrite   "));
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
