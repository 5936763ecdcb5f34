// What the mail records of a data directory (sentledger.json, its journal,
// pendingrecords.json) read as, straight from the files.
//
// `read_as_released` keeps the reading rules of the program's released
// build, written out here once and never changed with the program: the list
// file, then every whole line of the journal applied in order, each by the
// first of its five shapes it has ({"add"}, {"key","state"}, {"key","set"},
// {"remove"}, {"answered"}), any other passed over; the outbox is its own
// file alone. A test reads files the program wrote through these rules to
// show that a released build finds the same mails, and no damage, in them.
//
// `outbox_as_read_now` reads the outbox as this build does: the file's
// entries with the journal's "queue" and "dequeue" changes made to them.
#pragma once

#include <filesystem>

#include "utils/json.h"

struct ReleasedReading {
    bool ledger_damaged = false;  // the list file reads as no list: the released build keeps it aside
    Json ledger = Json::array();  // the entries, the journal's lines applied
    bool outbox_damaged = false;
    Json outbox = Json::array();  // pendingrecords.json's entries
};

ReleasedReading read_as_released(const std::filesystem::path& data_dir);

Json outbox_as_read_now(const std::filesystem::path& data_dir);
