# A line of clock: at most three digits (two decimals), the unit and a tab.
s/^([0-9]{1,3}(\.[0-9]{1,2})?|[0-9]+) (μs|ms)\t/true /
# Of the real memory report only its first line: the figures vary.
/^-- stats\/show$/,/^-- stats\/show end$/{/^(-- stats|\[ Nodes  \] -- Free)/!d}
