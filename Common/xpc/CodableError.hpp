#pragma once

#include "Common/xpc/Coding.hpp"

namespace transport {

// Marks an error type that ValueCoder can encode and decode, so that a handler failure carries the
// thrown error itself ("underlyingError") and the client can rebuild it.
class CodableError {
  public:
    virtual ~CodableError() = default;
    virtual void encodeValue(Encoder& encoder) const = 0;
};

template <class Derived>
class CodableErrorOf : public CodableError {
  public:
    void encodeValue(Encoder& encoder) const override {
        static_assert(Codable<Derived>, "a codable error needs a Coding with encode and decode");
        Coding<Derived>::encode(static_cast<const Derived&>(*this), encoder);
    }
};

}  // namespace transport
