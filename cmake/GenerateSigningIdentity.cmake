# Generates development signing identities with the openssl command; run by cmake/Signing.cmake as
#   cmake -DOPENSSL=... -DDIR=... -DPART=chain -P GenerateSigningIdentity.cmake   (root and intermediate)
#   cmake -DOPENSSL=... -DDIR=... -DPART=leaf -DTEAM=TEAM -P ...                  (a team's leaf)
#   cmake -DDIR=... -DANCHOR_DIR=... -DPART=anchor -P ...                         (the root, for all to read)
# EC P-256 keys, SHA-256 signatures, ten years of validity.

if(PART STREQUAL "anchor")
    file(MAKE_DIRECTORY "${ANCHOR_DIR}")
    file(CHMOD "${ANCHOR_DIR}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
    file(COPY_FILE "${DIR}/root.pem" "${ANCHOR_DIR}/root.pem")
    file(CHMOD "${ANCHOR_DIR}/root.pem" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    return()
endif()

file(MAKE_DIRECTORY "${DIR}")
file(CHMOD "${DIR}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(config "${DIR}/profile.cnf")
file(WRITE "${config}" [=[
[req]
distinguished_name = subject
prompt = no
[subject]
CN = unused
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.2.840.113635.100.6.2.6 = ASN1:NULL
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.2.840.113635.100.6.1.13 = ASN1:NULL
]=])

function(run_openssl)
    execute_process(COMMAND "${OPENSSL}" ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "openssl ${ARGN} failed: ${errors}")
    endif()
endfunction()

function(generate_key name)
    run_openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "${DIR}/${name}.key")
    file(CHMOD "${DIR}/${name}.key" PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()

# A certificate for name's key, issued by issuer (root.pem / root.key and so on).
function(issue name issuer subject section)
    generate_key(${name})
    run_openssl(req -new -key "${DIR}/${name}.key" -subj "${subject}" -config "${config}" -out "${DIR}/${name}.csr")
    run_openssl(x509 -req -in "${DIR}/${name}.csr" -CA "${DIR}/${issuer}.pem" -CAkey "${DIR}/${issuer}.key"
                -days 3650 -sha256 -extfile "${config}" -extensions ${section} -out "${DIR}/${name}.pem")
    file(REMOVE "${DIR}/${name}.csr")
endfunction()

if(PART STREQUAL "chain")
    generate_key(root)
    run_openssl(req -x509 -new -key "${DIR}/root.key" -subj "/O=Tarnwick Development/CN=Tarnwick Development Root CA"
                -days 3650 -sha256 -config "${config}" -extensions root -out "${DIR}/root.pem")
    issue(intermediate root "/O=Tarnwick Development/CN=Tarnwick Development Code Signing CA" intermediate)
elseif(PART STREQUAL "leaf")
    issue(team-${TEAM} intermediate "/O=Tarnwick Development/OU=${TEAM}/CN=Tarnwick Code Signing: ${TEAM}" leaf)
else()
    message(FATAL_ERROR "PART must be chain or leaf")
endif()
