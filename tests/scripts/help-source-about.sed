# The host's name, architecture, version and build text.
s/(PLATFORM: \[ name: )("[^"]*"|\{[^}]*\})( OS: '[^ ]+ arch: )'[^ ]+( version: )[^ ]+( build: )("[^"]*"|\{[^}]*\})( \])/\1...\3...\4...\5...\7/g
