// Previewing a link before it is downloaded.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// The probe result object for the pasted text, or AcquireError.
nlohmann::json probe(const std::string& pasted);
nlohmann::json probeYtDlp(const std::string& url);
nlohmann::json probeFile(const std::string& url, const std::string& title);

}  // namespace tavro
