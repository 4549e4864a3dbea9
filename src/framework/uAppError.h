#pragma once

#include <QString>

#include <stdexcept>

// Base of the program's exceptions. The message is the Polish text shown to the user
// unchanged; file and line belong in the log, never in the message.
class EAppError : public std::runtime_error
{
public:
    explicit EAppError(const QString &AMessage)
        : std::runtime_error(AMessage.toStdString())
        , FMessage(AMessage)
    {}

    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// The runtime's argument error (invalid argument, e.g. a bad path part or function code).
class EArgumentError : public EAppError
{
public:
    using EAppError::EAppError;
};

// An operation on an object that is not set up for it.
class EInvalidOperation : public EAppError
{
public:
    using EAppError::EAppError;
};

// An index outside an array.
class ERangeError : public EAppError
{
public:
    using EAppError::EAppError;
};

// A conversion that cannot be made: a format pattern that does not fit its arguments,
// a text that is not a number.
class EConvertError : public EAppError
{
public:
    using EAppError::EAppError;
};

// An operating-system call that failed.
class EOSError : public EAppError
{
public:
    using EAppError::EAppError;
};

// A per-user settings store (the registry's stand-in) that cannot be written.
class ERegistryException : public EAppError
{
public:
    using EAppError::EAppError;
};
