#pragma once

#include "SimDeviceTest.h"

namespace vireo::test {

// A fresh working directory with its own DoorlockSim.ini and DoorlockSim.trace.
class SimEncoderTest : public SimDeviceTest {
 protected:
  SimEncoderTest() : SimDeviceTest("DoorlockSim.ini", "DoorlockSim.trace") {}
};

}  // namespace vireo::test
