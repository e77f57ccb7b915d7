#pragma once

#include <string>

#include "Platform/Error.hpp"

enum class JsonErrorCase { KeyNotFound, ValueNotFound, TypeMissMatch, DataCorrupted, UnknownErr };

// A failure to decode JSON into a record. Each case carries the message that says what went wrong; the
// error itself has only the platform's generic description.
class JsonError : public platform::CaseErrorOf<JsonError, JsonErrorCase> {
public:
    JsonError(Case errorCase, std::string message) : CaseErrorOf(errorCase, {std::move(message)}) {}

    const std::string& message() const { return text(); }
    std::string typeName() const override { return "JsonError"; }

protected:
    std::string caseName() const override;
};
