#pragma once

// A simulated fleet in one lab host: its KDSP responder and its web servers,
// started together and stopped when the fixture ends.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "camera_fleet.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "lab_network.h"

namespace vistrel::test {

struct SimulatedFleet {
    std::unique_ptr<camsim::KdspResponder> responder;
    std::unique_ptr<camsim::FleetWeb> web;

    void Start(const LabNetwork& lab, const std::string& host, const std::string& json,
               camsim::FleetWebOptions options = {true, "va0"}) {
        std::string error;
        auto fleet = camsim::ParseFleetJson(json, error);
        ASSERT_TRUE(fleet) << error;
        responder = std::make_unique<camsim::KdspResponder>(*fleet);
        web = std::make_unique<camsim::FleetWeb>(*responder, options);
        lab.RunIn(host, [&] {
            ASSERT_TRUE(responder->Start(error)) << error;
            ASSERT_TRUE(web->Start(error)) << error;
        });
    }
    // The web servers first: they act on the responder's cameras.
    void Stop() {
        if (web) {
            web->Stop();
        }
        if (responder) {
            responder->Stop();
        }
    }
    ~SimulatedFleet() { Stop(); }
};

}  // namespace vistrel::test
