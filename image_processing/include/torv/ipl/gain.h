#pragma once
// A gain object of the image library: a master gain range and a gain per colour channel.

#include <torv_ipl/torv_ipl.h>

namespace torv {
namespace ipl {

// Reads and sets a gain object that its owner created and will destroy; this class neither
// creates nor destroys it. There is no master gain value, only its range.
class Gain {
public:
    explicit Gain(TORV_IPL_GAIN_HANDLE handle) noexcept : handle_(handle) {}

    float MasterGainMin() const;
    float MasterGainMax() const;
    float RedGainMin() const;
    float RedGainMax() const;
    float GreenGainMin() const;
    float GreenGainMax() const;
    float BlueGainMin() const;
    float BlueGainMax() const;
    float RedGainValue() const;
    float GreenGainValue() const;
    float BlueGainValue() const;
    void SetRedGainValue(float value);
    void SetGreenGainValue(float value);
    void SetBlueGainValue(float value);

private:
    TORV_IPL_GAIN_HANDLE handle_;
};

} // namespace ipl
} // namespace torv
