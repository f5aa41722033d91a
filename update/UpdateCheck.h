// The update check: once per process the first panel asks the maker's JSON manifest which version of each
// product is current, keeps the answer in the user defaults (shared by every instance and every product
// of the maker that reads them), and the header announces a newer version than the running one. The
// environment variable ORU_UPDATE_CHECK=0 switches it off for a process, in any host.
//
// Main thread, except where a function says otherwise. The network request runs on a background thread
// and hands its result to the main queue, which the host's run loop drains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oru::ui::update {

// Starts the check and returns at once. Only the first call in a process does anything; it checks
// nothing while the last stored result is under 12 hours old (unless ORU_UPDATE_URL names the manifest
// instead), and gives up silently on any failure. While the environment variable ORU_UPDATE_CHECK is
// switched off (isSwitchedOff), it returns before anything that could reach the network: no thread, no
// name lookup, no connection, nothing read or stored.
void check();

// Whether a value of ORU_UPDATE_CHECK switches the check off: "0", "off", "no" or "false", in any case.
// Anything else ("1", an empty value) and an unset variable (nullptr) leave it on. Any thread.
bool isSwitchedOff(const char* value);

// The newer version to announce (the product's entry in the stored manifest, else the manifest's general
// version when it listed no products), or nothing when there is none newer than the running version.
std::optional<std::string> available();

// Whether version a is newer than version b: dot-separated parts compared as integers from the left (the
// leading digits of each part; a missing part or one without digits is 0). "2.10" is newer than "2.7.2";
// "2.7" and "2.7.0" are the same. Any thread.
bool isNewer(std::string_view a, std::string_view b);

// The page to open for the update: the stored manifest's page when it is an https URL, else the maker's
// product page.
std::string pageURL();

// Incremented after each stored result; a view repaints its notice when the value it saw changes. Any
// thread.
std::uint32_t generation() noexcept;

}  // namespace oru::ui::update
