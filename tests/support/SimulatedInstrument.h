#pragma once

// SimulatedInstrument: a QCanBusDevice that plays the instrument's modules,
// for tests (construct it directly) and for a QCanBus plug-in (the
// constructor without arguments gives the default instrument).
//
// Default instrument: one hub, every module answering at once, a
// HalfSpaceModel() of 100 ohm x m (1 m spacing, 100 ohm contacts), supplies
// 12500 mV external and 12000 mV internal, breaker and battery good, the
// receivers off at 20 ms per sample, real-time sampling.
//
// Device behaviour (like a real CAN device):
// - connectDevice() reaches ConnectedState at once (open()); disconnectDevice()
//   goes back to UnconnectedState (close()).
// - writeFrame() returns false without any signal when not connected; a frame
//   that is invalid or flexible-data-rate (payload above 8 bytes) is refused
//   with errorOccurred(WriteError); an accepted frame emits framesWritten(1).
// - Replies, samples and unsolicited messages are queued in the device's
//   thread (the main thread) and delivered from its event loop by a QTimer:
//   framesReceived is emitted there, frames are read with readAllFrames() /
//   readFrame() / framesAvailable(). Nothing is emitted from writeFrame()
//   except errorOccurred of a refused write and framesWritten. All frames that
//   fall due at one timer tick come in one framesReceived batch.
// - Every public member is thread-safe (one std::mutex). framesReceived and
//   the errorOccurred of raiseError() come only from the device's thread;
//   like a real device, writeFrame() belongs to that thread too (its refusal
//   signals in the caller's thread).
//
// Bus protocol (frame identifier = hub x 100 + hardware identifier, both
// directions; 255 = all receivers of hub 0):
// - A command frame carries code, command identifier, data. A module answers
//   a command it knows, with exactly the expected data length, by one frame
//   from its own identifier: reply code, the echoed command identifier, reply
//   data. RStart (code, 16-bit sample count) and RStop (code) carry no command
//   identifier and get no reply.
// - Present modules: hub 0 has 0..22, every other hub 0, 3, 4, 5, 6, 22, 23;
//   hubs at or above hubs() (the hubs attached, whatever count the server
//   has set) are absent; in tool-board mode the board (hub 0,
//   50) answers Ping and Firmware. An absent module is silent.
// - A command that the addressed module does not know, or with the wrong
//   length, gets no reply and is noted in protocolErrors(); so are SOff to
//   switch blocks 2 and 3 (they have no row-off) and SCfg with a row above 7
//   or a relay outside the block.
// - Module state: supply manager (voltages, breaker, battery, charging, the
//   two SMRead/SMWrite registers); transmitter (voltage index, polarity
//   +1/-1/0, discharged, TRead/TWrite register; TDischarge is answered by
//   ReTDischarge unless setDischargeReply(false)); controller (on, polarity);
//   per switch block the configured and the applied relay rows and row-offs
//   (SCfg/SOff configure, SApply copies the block's configuration to the
//   relays, SReset clears both); per receiver on (RSet), off (ROff), rate
//   (RRate 0 = 20 ms, 1 = 16.667 ms, 2 = 2 ms), swap and calibration factor
//   (RRead gives and RWrite stores its 32 bits). SMReset power-cycles its
//   hub: every module there back to its power-up state (factors, supplies
//   and registers kept).
// - After RStart(n) (broadcast or to one receiver) every receiver addressed
//   that is on and not ROff'd sends n RSample frames, sample k at
//   k x period after the RStart, or all at once with setFastSampling(true).
//   RStop, RSet 0 or ROff 1 ends a receiver's stream; a new RStart restarts
//   it. A sample's value is taken when it is sent.
//
// Physics (HalfSpaceModel for the ground):
// - Switch rows: on each hub, of the relays applied on row r the lowest goes
//   to the row's A/M line, the highest to its B/N line (one relay: both);
//   a row-off of block 1 (SOff to identifier 3) takes the hub off the A/M
//   line, of block 4 (identifier 6) off the B/N line. A line fed by several
//   hubs takes the lowest hub's electrode.
// - Row 0: A = A/M line, B = B/N line. Row k+1: even channel 2k reads
//   M = A/M line minus N = B/N line; odd channel 2k+1 reads the B/N line of
//   row k+1 minus the A/M line of row k+2. A line without electrode reads 0.
// - Output: with the transmitter on (TAB +, TBA -) the output voltage is
//   index / 2047 x 500000 mV (indices above 2047 count as 2047); otherwise
//   with the controller on and driving (TCAB +, TCBA -) it is
//   externalTransmitterVoltage(). setTransmitterVoltage(mV) makes the
//   transmitter drive that voltage whatever its index (a source that misses
//   its setting); 0 gives the index's voltage again. The current is
//   voltage / R(A, B) with both A and B connected (a shorted output gives
//   the largest count), else 0.
// - setOutputLoad(ohm, first, second): a bench resistor wired from the
//   output terminals straight onto conductors first and second of hub 0.
//   While row 0 has no A electrode the output drives it alone: the current
//   is voltage / ohm, conductor first sits at + voltage / 2, second at
//   - voltage / 2 and every other conductor at 0. 0 removes it.
// - Counts: a receiver sends round(value / factor) clamped to 24 bits, where
//   value is the output current halved (the server doubles it back) unless
//   tool-board mode, the output voltage, or an input channel's potential
//   difference plus optional Gaussian noise; a swapped receiver reads the
//   negative. A factor that is 0 or not finite gives count 0. So converted
//   readings (count x factor, current doubled) give the model's values to
//   within one count. Default factors: current 0.00025, voltage 0.0625,
//   inputs 0.0025 (full scales about 4194 mA, 524288 mV, 20972 mV).
//
// Faults (per module, by hub and hardware identifier):
// - setReplyFault(): Silent (the command is lost: no effect, no reply),
//   ReplyLost (the command acts, its reply is lost), ExtraByte, MissingByte,
//   WrongCommandIdentifier (identifier + 1), WrongCode (code + 1 is sent),
//   Duplicate (the reply twice); for the module's next `count` commands or
//   always (count Always); None or count 0 clears it. A broadcast RStart or
//   RStop counts as one command for (0, 255) and one for every receiver, so
//   a silent receiver sends no samples. The other faults change replies
//   only, never samples or unsolicited frames.
// - setReplyDelay(): every reply of that module comes so many ms late
//   (samples are not delayed).
// - setStuckRelay(hub, row, relay, closed): that relay's contact on that row
//   stays open or closed whatever is applied or reset (relay() tells the
//   contact). setRowOffIgnored(hub, switch, row): the block answers that
//   row-off but does not act on it. setSwapStuck(receiver, swapped): the
//   receiver's inputs stay so, whatever RSwap it answers.
// - sendUnsolicited() / sendSupplyManagerOff() / sendTransmitterOff() /
//   sendTransmitterControllerOff(): an unasked frame from a module (the
//   off-messages also switch the pulse source off); sendFrame(): any frame
//   as it is (another identifier, an error frame). sendAfter(hub, id, code,
//   payload): that module's unasked frame once, right after its reply to its
//   next command `code` (also when that reply is lost).
// - For a derived instrument that makes its own samples: startedSamples()
//   reads the sample count of a broadcast RStart, sendSamples() sends
//   samples of one count from a receiver of hub 0 (unasked, at once).
// - raiseError(): errorOccurred with that error and text.
// - refuseWrites(): the next `count` writes (or all; 0 accepts again)
//   return false; with signalError errorOccurred(WriteError) comes from
//   inside writeFrame() first, as from a real device.
//
// Laboratory fixtures (cable and plug faults, not module faults):
// - setBrokenConductor(): closing that relay connects nothing, so a row
//   line takes the next relay applied on it or stays open.
// - setLeak(): a resistance straight between two conductors of one hub,
//   in parallel with the ground while they are A and B; it changes the
//   output current only, not the potentials.
// - setExtensionPlug(): resistors on the extension socket, channel 0 first,
//   in series across the output while row 0 is open; an input channel whose
//   lines are open reads the drop across its own. An empty list pulls it.
//
// Log: written() holds every accepted frame written to the device (stamped
// when written), sent() every frame the device delivered (stamped when
// delivered), refused() the refused writes; timeStamp() is the time since
// the device was made, the clock that elapsedMs() reads. Writes while not
// connected are not logged. clearLog() empties the three lists and
// protocolErrors(), and the two records of switching below.
//
// Switching under drive: the source drives from a pulse command that acted
// (TAB/TBA) until a discharge that acted (a stop alone leaves the output
// charged), and the controller from its pulse (TCAB/TCBA) until its stop;
// a supply manager reset of hub 0 powers both down. switchedUnderDrive()
// gives every frame written to a switch block of the hub meanwhile;
// resetAtRest() tells whether a block of the hub was reset since the
// source last drove, with the source at rest.

#include "HalfSpaceModel.h"

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <array>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

class SimulatedInstrument : public QCanBusDevice
{
    Q_OBJECT

public:
    static constexpr int Always = -1;
    static constexpr int MaxHubs = 4;
    static constexpr int Rows = 8;
    static constexpr int Relays = 66;

    enum class ReplyFault {
        None,
        Silent,
        ReplyLost,
        ExtraByte,
        MissingByte,
        WrongCommandIdentifier,
        WrongCode,
        Duplicate,
    };
    Q_ENUM(ReplyFault)

    explicit SimulatedInstrument(QObject* parent = nullptr);
    SimulatedInstrument(int hubs, const HalfSpaceModel& model, QObject* parent = nullptr);
    ~SimulatedInstrument() override;

    // QCanBusDevice
    bool writeFrame(const QCanBusFrame& frame) override;
    QString interpretErrorFrame(const QCanBusFrame& errorFrame) override;

    // The instrument.
    void setHubs(int hubs);
    int hubs() const;
    void setModel(const HalfSpaceModel& model);
    HalfSpaceModel model() const;
    void setToolBoard(bool on);
    void setFastSampling(bool on);
    void setSupply(quint8 hub, quint16 externalMv, quint16 internalMv, bool circuitBreaker = true,
                   bool batteryCharge = true);
    void setFirmware(quint8 hub, quint8 hardwareIdentifier, quint16 version);
    void setCalibrationFactor(quint8 hardwareIdentifier, float factor);
    float calibrationFactor(quint8 hardwareIdentifier) const;
    void setExternalTransmitterVoltage(double mV);
    void setTransmitterVoltage(double mV);
    void setInputNoise(double mvRms, quint32 seed = 1);
    void setDischargeReply(bool on);

    // Faults.
    void setReplyFault(quint8 hub, quint8 hardwareIdentifier, ReplyFault fault, int count = Always);
    void setReplyDelay(quint8 hub, quint8 hardwareIdentifier, int ms);
    void setStuckRelay(quint8 hub, int row, int relay, bool closed);
    void setRowOffIgnored(quint8 hub, quint8 switchIdentifier, int row);
    void setSwapStuck(quint8 hardwareIdentifier, bool swapped);
    void setOutputLoad(double ohm, quint8 firstRelay = 0, quint8 secondRelay = 65);
    void sendUnsolicited(quint8 hub, quint8 hardwareIdentifier, const QByteArray& payload);
    // The sample count of a broadcast RStart; -1 for any other frame.
    static int startedSamples(const QCanBusFrame& frame);
    void sendSamples(quint8 receiver, qint32 count, int samples);
    void sendFrame(const QCanBusFrame& frame);
    void sendSupplyManagerOff(quint8 reason, quint8 hub = 0);
    void sendTransmitterOff(quint8 reason);
    void sendTransmitterControllerOff(quint8 reason);
    void sendAfter(quint8 hub, quint8 hardwareIdentifier, quint8 code, const QByteArray& payload);
    void raiseError(QCanBusDevice::CanBusError error, const QString& text);

    // Laboratory fixtures.
    void setBrokenConductor(quint8 hub, quint8 relay, bool broken = true);
    void setLeak(quint8 hub, quint8 firstRelay, quint8 secondRelay, double ohm);
    void setExtensionPlug(const QVector<double>& channelOhm);
    void refuseWrites(int count = Always, bool signalError = true);

    // Log.
    QList<QCanBusFrame> written() const;
    QList<QCanBusFrame> sent() const;
    QList<QCanBusFrame> refused() const;
    QStringList protocolErrors() const;
    void clearLog();
    double elapsedMs() const;
    // Runs the calling thread's event loop until written() holds `count`
    // frames; false after timeoutMs.
    bool waitForWritten(int count, int timeoutMs = 5000);
    QList<QCanBusFrame> switchedUnderDrive(quint8 hub) const;
    bool resetAtRest(quint8 hub) const;

    // Module state.
    bool relay(quint8 hub, int row, int relay, bool applied = true) const;
    bool rowOff(quint8 hub, quint8 switchIdentifier, int row, bool applied = true) const;
    quint16 voltageIndex() const;
    int transmitterPolarity() const;
    bool transmitterDischarged() const;
    bool controllerOn() const;
    int controllerPolarity() const;
    bool receiverOn(quint8 hardwareIdentifier) const;
    bool receiverOff(quint8 hardwareIdentifier) const;
    quint8 receiverRate(quint8 hardwareIdentifier) const;
    bool receiverSwapped(quint8 hardwareIdentifier) const;
    bool charging(quint8 hub) const;
    bool streaming() const;

    // What the receivers measure now (before counts): output current (mA,
    // signed), output voltage (mV, signed), input channel 0..12 (mV, without
    // noise).
    double outputCurrent() const;
    double outputVoltage() const;
    double inputVoltage(int channel) const;

protected:
    bool open() override;
    void close() override;

private:
    struct Pending
    {
        qint64 due;
        quint64 sequence;
        QCanBusFrame frame;
    };
    struct Stream
    {
        bool active = false;
        qint64 start = 0;
        qint64 period = 0;
        int total = 0;
        int sent = 0;
    };
    struct Receiver
    {
        bool on = false;
        bool off = false;
        quint8 rate = 0;
        bool swapped = false;
        quint32 factorBits = 0;
        Stream stream;
    };
    struct Block
    {
        std::array<std::array<bool, Relays>, Rows> configured{};
        std::array<std::array<bool, Relays>, Rows> applied{};
        std::array<bool, Rows> configuredOff{};
        std::array<bool, Rows> appliedOff{};
    };
    struct Hub
    {
        quint16 external = 12500;
        quint16 internal = 12000;
        bool breaker = true;
        bool battery = true;
        bool charging = false;
        quint16 registers[2] = {0, 0};
        std::array<Block, 4> blocks{};
        std::map<quint8, quint16> firmware;
    };
    struct Fault
    {
        ReplyFault fault = ReplyFault::None;
        int count = 0;
        int delayMs = 0;
    };
    struct Trigger
    {
        quint8 hub;
        quint8 hardwareIdentifier;
        quint8 code;
        QByteArray payload;
    };
    struct Line
    {
        bool connected = false;
        HubElectrode electrode;
    };

    qint64 now() const;
    QCanBusFrame stamped(QCanBusFrame frame, qint64 at) const;
    bool present(int hub, int hardwareIdentifier) const;
    void handleCommand(const QCanBusFrame& frame);
    ReplyFault takeFault(int hub, int id);
    bool answer(const QCanBusFrame& frame, quint8 hub, quint8 id, QByteArray& reply);
    // One command to one module, as that module's handler sees it.
    struct Command
    {
        SimulatedInstrument& instrument;
        const QCanBusFrame& frame;
        quint8 hub;
        quint8 id;
        quint8 code;
        QByteArray data;
        QByteArray& reply;

        // Notes a protocol error unless the data has exactly `size` bytes.
        bool expect(int size) const;
        bool replyWith(quint8 message, const QByteArray& bytes = QByteArray());
        // Takes a 0/1 data byte into target; false for any other byte.
        bool flag(bool& target) const;
    };
    // One handler per kind of module, as the modules are boards of their own.
    bool answerGeneral(Command& command);
    bool answerSupplyManager(Command& command);
    bool answerTransmitter(Command& command);
    bool answerTransmitterController(Command& command);
    bool answerSwitchBlock(Command& command);
    bool answerReceiver(Command& command);
    void startStream(quint8 id, int samples);
    void powerUp(int hub);
    void schedule(const QCanBusFrame& frame, qint64 due);
    void stopOutput(int hub);
    void holdStuckRelays();
    bool drivesOutputLoad() const;
    double outputLoadPotential(const HubElectrode& electrode) const;
    void protocolError(const QCanBusFrame& frame, const QString& what);
    Line line(int row, bool am) const;
    double outputVoltageNow() const;
    double outputCurrentNow() const;
    double inputVoltageAt(int channel, qint64 at) const;
    double physicalValue(quint8 id, qint64 at);
    QCanBusFrame sample(quint8 id, qint64 at);
    void wake();
    void arm();
    void deliver();

    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    QTimer* m_timer;

    int m_hubs = 1;
    HalfSpaceModel m_model;
    bool m_toolBoard = false;
    bool m_fast = false;
    bool m_dischargeReply = true;
    double m_externalVoltage = 100000.0;
    double m_transmitterVoltage = 0.0;
    double m_noise = 0.0;
    std::mt19937 m_random;
    std::array<Hub, MaxHubs> m_hubState{};
    struct StuckRelay
    {
        int hub;
        int row;
        int relay;
        bool closed;
    };
    std::vector<StuckRelay> m_stuckRelays;
    std::vector<int> m_ignoredRowOffs;
    std::map<int, bool> m_stuckSwaps;
    double m_outputLoad = 0.0;
    quint8 m_outputLoadFirst = 0;
    quint8 m_outputLoadSecond = 0;
    quint16 m_voltageIndex = 0;
    int m_polarity = 0;
    bool m_discharged = true;
    quint16 m_transmitterRegister = 0;
    bool m_controllerOn = false;
    int m_controllerPolarity = 0;
    std::array<Receiver, 22> m_receivers{};
    std::map<int, Fault> m_faults;
    std::vector<Trigger> m_triggers;
    int m_refuse = 0;
    std::set<int> m_broken;
    std::map<std::pair<int, int>, double> m_leaks;
    QVector<double> m_plug;
    bool m_refuseSignals = true;

    std::vector<Pending> m_pending;
    quint64 m_sequence = 0;
    QList<QCanBusFrame> m_written;
    QList<QCanBusFrame> m_sent;
    QList<QCanBusFrame> m_refused;
    QStringList m_protocolErrors;
    QList<QCanBusFrame> m_underDrive;
    std::set<int> m_resetAtRest;

private:
    bool driving() const;
    void noteSwitching(const QCanBusFrame& frame);
};
