// The caller and sysop menus, the date prompt, the key sets and the dispatch of the
// chosen key.
#pragma once

struct MenuState {
    bool hasbenefits;  // benefits.zol existed at start-up
    bool hasspecials;  // specials.zol existed at start-up
    bool has10, has25, hasxx;  // the code lists of the three tiers
};

extern MenuState menu;

void showmenus();
// The keys this caller may press now, in the order the prompt takes them.
void choicekeys(char* out, bool hastestdrive);
char readchoice();
void runchoice(char key);
