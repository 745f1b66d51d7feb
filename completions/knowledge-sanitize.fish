# fish completion for knowledge-sanitize: options as the tool lists them (one
# hyphen), file names after the four file options, folder names after
# -project-root.

complete -c knowledge-sanitize -f
complete -c knowledge-sanitize -o knowledge-file -r -F -d 'Raw knowledge file (read)'
complete -c knowledge-sanitize -o archive-file -r -F -d 'Older archive file, read first'
complete -c knowledge-sanitize -o active-file -r -F -d 'Where to write the entries kept'
complete -c knowledge-sanitize -o audit-file -r -F -d 'Where to write the audit trail'
complete -c knowledge-sanitize -o project-root -x -a '(__fish_complete_directories (commandline -ct))' -d 'Project tree for the anchor checks'
complete -c knowledge-sanitize -s h -d 'Print the usage listing'
complete -c knowledge-sanitize -l version -d 'Print the version'
