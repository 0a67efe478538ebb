/*
 * Holds the port name, query mode, line settings and last error code shared by platform serial
 * ports.
 */
#include "qextserialbase.h"

QextSerialBase::QextSerialBase(const QString& name, QueryMode mode)
    : port(name)
    , _queryMode(mode)
{
}

QextSerialBase::~QextSerialBase() = default;

void QextSerialBase::setPortName(const QString& name)
{
    port = name;
}

QString QextSerialBase::portName() const
{
    return port;
}

void QextSerialBase::setQueryMode(QueryMode mode)
{
    _queryMode = mode;
}

// Clearing to E_NO_ERROR keeps the previous error text untouched.
void QextSerialBase::setLastError(ulong code, const QString& text)
{
    lastErr = code;
    if (code != E_NO_ERROR)
        setErrorString(text);
}
