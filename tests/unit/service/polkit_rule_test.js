// The package's polkit rule, evaluated the way polkitd evaluates rules files: the rule is
// given to polkit.addRule and asked about actions. Only stop and start of the daemon's unit,
// and only for members of the velmorapro group, are allowed; everything else is left to
// the other rules (no answer).
"use strict";
const fs = require("fs");
const file = process.argv[2];
const rules = [];
const polkit = {
    Result: { YES: "yes", NO: "no", AUTH_ADMIN: "auth_admin" },
    addRule: (f) => rules.push(f),
    log: () => {},
};
new Function("polkit", fs.readFileSync(file, "utf8"))(polkit);
if (rules.length !== 1) {
    console.log(`FAIL: ${rules.length} rules added, expected 1`);
    process.exit(1);
}

const action = (id, details) => ({ id, lookup: (k) => details[k] });
const subject = (groups) => ({ user: "desk", isInGroup: (g) => groups.includes(g) });
const manage = "org.freedesktop.systemd1.manage-units";
const cases = [
    [manage, { unit: "velmorapro.service", verb: "stop" }, ["velmorapro"], "yes"],
    [manage, { unit: "velmorapro.service", verb: "start" }, ["users", "velmorapro"], "yes"],
    [manage, { unit: "velmorapro.service", verb: "stop" }, ["users"], undefined],
    [manage, { unit: "velmorapro.service", verb: "restart" }, ["velmorapro"], undefined],
    [manage, { unit: "velmorapro.service", verb: "enable" }, ["velmorapro"], undefined],
    [manage, { unit: "ssh.service", verb: "stop" }, ["velmorapro"], undefined],
    [manage, { unit: "velmorapro.service.d", verb: "stop" }, ["velmorapro"], undefined],
    ["org.freedesktop.systemd1.manage-unit-files", { unit: "velmorapro.service", verb: "stop" }, ["velmorapro"],
     undefined],
];
let failed = 0;
for (const [id, details, groups, want] of cases) {
    const got = rules[0](action(id, details), subject(groups));
    if (got !== want) {
        console.log(`FAIL: ${id} ${JSON.stringify(details)} for ${groups}: ${got}, expected ${want}`);
        failed = 1;
    }
}
process.exit(failed);
