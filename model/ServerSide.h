#pragma once

#include <QByteArray>

// Delimiters of the two TCP protocols; no terminating zero is part of them.
namespace ServerSide {
namespace Property {
static const QByteArray Delimiter = QByteArrayLiteral("ServerSide::Property::Delimiter");
} // namespace Property
namespace Info {
static const QByteArray Delimiter = QByteArrayLiteral("ServerSide::Info::Delimiter");
} // namespace Info
} // namespace ServerSide
