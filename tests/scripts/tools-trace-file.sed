# The report's rows without their time column.
s/^(#[^|]*\|[^|]*)\|[^|]*$/\1/
