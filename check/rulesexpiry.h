// The rule that no caller who pays ends worse off than one who never paid: each
// redemption the door offers (options of tiers with a code list, the test drive, offers)
// judged against what the BBS's main.ini does to an account whose days end.
#pragma once

#include <vector>

#include "check/facts.h"
#include "check/findings.h"

// What the rule judges, as the readers found it.
struct ExpiryFacts {
    const std::vector<CheckOptionFile>* optionfiles;
    const CheckList* lists;           // the three tiers'; a tier is offered when its code list is there
    const CheckDrive* drive;
    const CheckBlock* testdrive;      // testdrv.cfg
    const CheckSpecials* specials;
    int altamount;                    // 0: not known
    const CheckMainIni* mainini;
};

// The judgement: r.expiry's figure, and a warning for each redemption after which a
// caller ends worse off.
CheckExpiry ruleexpiry(const ExpiryFacts& f, Warnings& warnings);
