// Tells the author about each damaged data file the program has kept aside
// (see utils/fileUtils/json_list_file.h): one activity line and one warning
// box titled "提示", each naming the file and where it is now, once per file.
//
// Called where the author can be told: at every tick of the worker and once
// after the window's start-up. Notices found while no host can take them
// wait for the next call.
//
// A damaged or missing ledger is more than a notice: no editor is mailed
// until the author has answered one question that says what was found and
// offers to stop or to go on without mailing anyone the saved part names
// (see LedgerDamage in sent_ledger.h). It takes the place of the ledger's
// box; the ledger's activity line stays.
#pragma once

#include <memory>
#include <string>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/tougao_host.h"
#include "utils/fileUtils/kept_aside_notices.h"

// The text of the line and of the box for one kept-aside file, e.g.
// "已投递记录文件 sentledger.json 无法读取，已另存为 {path}，本程序将使用新的空记录继续运行。"
std::string kept_aside_text(const KeptAsideNotice& notice);

// The text of the question about a damaged or missing ledger.
std::string ledger_damage_question(const LedgerDamage& damage);

void announce_kept_aside_files(const std::shared_ptr<TougaoHost>& host);

// Loads the outbox and the ledger once, so that a damaged one is kept aside
// (and announced) when the program starts, not only when a run first needs it.
// A file that cannot be read at all is left for the run to report.
void look_over_mail_record_files();

// Forgets the question about a damaged ledger that is open or was declined,
// as a fresh process would not know of it (the simulation's restart).
void forget_ledger_question();
