// A job of the helper (its JSON form) written for people: the live line, the
// plain lines, its outcome and the job table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro {

// "done", "error" or "cancelled": the job will not change again.
bool isFinished(const nlohmann::json& job);

// What a job goes by: its title once known, else its link (printable).
std::string jobName(const nlohmann::json& job);

// The job's stage (printable).
std::string jobStage(const nlohmann::json& job);

// The live line of a job: name and stage fitted to their columns, then a bar
// and the percent: "clip.mp4   Downloading   [########------------]  42%".
std::string liveLine(const nlohmann::json& job, std::size_t nameColumns, std::size_t stageColumns);

// How a job ended: "ID  done: NAME" and its files, or "ID  failed: NAME" and
// its error sentence; then its note; "cancelled" alone.
std::vector<std::string> outcomeLines(const nlohmann::json& job);

// The jobs as a table: id, status, stage, percent, title (or link while no title is known).
std::string jobTable(const nlohmann::json& jobs);

}  // namespace tavro
